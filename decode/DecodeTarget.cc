#include "decode/DecodeTarget.h"

DecodeTarget::~DecodeTarget() = default;

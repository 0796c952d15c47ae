#include "video/NearestScale.h"

void nearest_samples(int size, int n, int* out)
{
    if (n <= 0)
        return;
    // i * size / n is i * whole plus the carries of i * rest over n.
    const int whole = size / n, rest = size % n;
    int index = 0, carry = 0;
    for (int i = 0; i < n; i++) {
        out[i] = index;
        index += whole;
        carry += rest;
        if (carry >= n) {
            index++;
            carry -= n;
        }
    }
}

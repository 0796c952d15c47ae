// lumenoaud: the family's audio application.

#include "audio/AudioApp.h"

int main(int argc, char** argv)
{
    AudioApp app;
    return app.run(argc, argv);
}

#ifndef FUZZ_IMAGECHECKS_H
#define FUZZ_IMAGECHECKS_H

class DigitalImage;

// What the program does with a picture it has read: unpacks it and turns
// it into the other forms, for pictures small enough to keep runs fast.
void exercise_image(DigitalImage* image);

#endif

#ifndef VIDEO_NEARESTSCALE_H
#define VIDEO_NEARESTSCALE_H

// Nearest-neighbour sampling as the imaging library scales: output i of
// n takes input i * size / n. The sources that render at the send size
// and the scaler share it, so that both give the same picture.

// The input index of each of the n outputs, stepped without a division
// per entry.
void nearest_samples(int size, int n, int* out);

#endif

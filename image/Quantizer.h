#ifndef IMAGE_QUANTIZER_H
#define IMAGE_QUANTIZER_H

#include <cstdint>

#include "image/DigitalImage.h"

enum QDirection { QRed = 0, QGreen = 1, QBlue = 2 };

// A block of histogram cells in 6-bit colour coordinates.
struct QuantizeBox {
    uint8_t minRed, minGreen, minBlue;
    uint8_t extentRed, extentGreen, extentBlue;
    uint8_t avgRed, avgGreen, avgBlue;
    uint32_t count;
};

// Median cut over a 64 x 64 x 64 histogram. The tables are process-wide,
// made on first use and kept: one quantization at a time, from the one
// thread of the program.
class Quantizer {
public:
    // Fills map (numColors entries) and out (one index per pixel) for the
    // pixels of image; returns the number of entries used, 0 when the
    // tables cannot be made.
    static unsigned int run(const DigitalImage& image, unsigned int numColors, DIColor* map,
                            unsigned char* out);

    // The working state, open to tests of the box rules.
    static bool QuantizeTablesInitialized;
    static uint32_t* colorSpace;
    static uint32_t* diffSquared;
    static QuantizeBox Boxes[MaxColormapSize];
    static int NumBoxes;

    static bool initializeTables();
    static void calculateHistogram(const DigitalImage& image);
    static void calculateColormap(unsigned int width, unsigned int height, unsigned int numColors);
    static void shrinkBox(int box);
    static void findLargestBox(int& box, QDirection& dir);
    static void splitBox(int box, QDirection dir);
    static void averageColors();
    static void generateColorTable();
    static void generatePixelData(const DigitalImage& image, unsigned char* out);

    static uint32_t& cell(unsigned int r, unsigned int g, unsigned int b)
    {
        return colorSpace[(r << 12) | (g << 6) | b];
    }

private:
    static void splitAlong(int box, QDirection dir);
};

#endif

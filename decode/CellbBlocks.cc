/*
 * Fills the constant tables that the block-drawing templates look up: masks that choose between a
 * cell's two colours and, on x86, the maps that tell each vector lane which code, bit and colour
 * it takes. Where a table has a leading index of two for direction, 1 is the mirrored one. The
 * constructors run during static initialization and the tables read as zero before that, so
 * nothing may draw from another static constructor.
 */
#include "decode/CellbBlocks.h"

namespace cellb_blocks {

SelectTables::SelectTables()
{
    for (int n = 0; n < 16; n++) {
        unsigned char b[4], b2[8];
        for (int i = 0; i < 4; i++) {
            bool set = (n >> (3 - i)) & 1;
            words[n][i] = set ? 0xffffffffu : 0;
            words2[n][2 * i] = words2[n][2 * i + 1] = words[n][i];
            b[i] = set ? 0xff : 0;
            b2[2 * i] = b2[2 * i + 1] = b[i];
        }
        // Loaded from bytes laid out in memory order, so the word stores correctly whichever byte
        // order the processor has.
        bytes[n] = load_word(b);
        bytes2[n][0] = load_word(b2);
        bytes2[n][1] = load_word(b2 + 4);
    }
    for (int v = 0; v < 256; v++)
        for (int m = 0; m < 2; m++) {
            // A byte holds two rows and mirror_rows() works on each nibble, so 0x80 becomes 0x10:
            // the upper row's leftmost pixel turns into its rightmost.
            const unsigned bits = m ? mirror_rows(v) : v;
            unsigned char b[8];
            for (int k = 0; k < 8; k++)
                b[k] = (bits >> (7 - k)) & 1 ? 0xff : 0;
            std::memcpy(&pairs[m][v], b, 8);
        }
}

const SelectTables select;

#ifdef CELLB_HAVE_AVX2
Cells4Bits::Cells4Bits()
{
    for (int m = 0; m < 2; m++)
        for (int s = 0; s < 4; s++)
            for (int k = 0; k < 4; k++) {
                cell[m][4 * s + k] = m ? 3 - s : s;
                const int col = m ? 3 - k : k;
                // Row r = 3, column 1 gives 8 + 3 - 1 = 10, bit 0x400: the low nibble of the
                // second byte.
                for (int r = 0; r < 4; r++)
                    bits[m][r][4 * s + k] = 1 << ((r & 2) * 4 + (r & 1 ? 3 : 7) - col);
            }
}

const Cells4Bits cells4_bits;

Cells4HxBits::Cells4HxBits()
{
    for (int m = 0; m < 2; m++)
        for (int y = 0; y < 2; y++)
            for (int s = 0; s < 4; s++)
                for (int x = 0; x < 2; x++) {
                    const int w = 8 * y + 2 * s + x;
                    cell[m][w] = m ? 3 - s : s;
                    // Rows 0 and 2 lie in the code's first and second byte.
                    bits[m][w] = 1 << (8 * y + 7 - 2 * (m ? 1 - x : x));
                }
}

const Cells4HxBits cells4_hx_bits;

Cells2Double::Cells2Double()
{
    for (int m = 0; m < 2; m++)
        for (int w = 0; w < 16; w++) {
            // Each cell column covers two words. Word 13 is code 1, column 2, or mirrored code 0,
            // column 1.
            const int code = m ? 1 - w / 8 : w / 8, col = m ? 3 - w % 8 / 2 : w % 8 / 2;
            cell[m][w] = code;
            for (int r = 0; r < 4; r++)
                bits[m][r][w] = 1 << ((r & 2) * 4 + (r & 1 ? 3 : 7) - col);
            pick[m][0][w] = 2 * code;
            pick[m][1][w] = 2 * code + 1;
        }
}

const Cells2Double cells2_double;

Bytes4Bits::Bytes4Bits()
{
    for (int m = 0; m < 2; m++)
        for (int s = 0; s < 4; s++) {
            const int cell = m ? 3 - s : s;
            for (int k = 0; k < 4; k++) {
                const int col = m ? 3 - k : k;
                value0[m][4 * s + k] = static_cast<unsigned char>(2 * cell);
                value1[m][4 * s + k] = static_cast<unsigned char>(2 * cell + 1);
                for (int r = 0; r < 4; r++) {
                    // Codes lie four bytes apart and two rows share a byte: row 3 of cell 2 reads
                    // byte 4 * 2 + 1 = 9.
                    code_byte[m][16 * r + 4 * s + k] = static_cast<unsigned char>(4 * cell + r / 2);
                    bits[m][16 * r + 4 * s + k] =
                        static_cast<unsigned char>(1 << (7 - 4 * (r % 2) - col));
                }
            }
            for (int y = 0; y < 2; y++)
                for (int x = 0; x < 2; x++) {
                    const int b = 8 * y + 2 * s + x;
                    // Rows 0 and 2 lie in the upper nibbles of the code's
                    // first two bytes.
                    code_byte_hx[m][b] = static_cast<unsigned char>(4 * cell + y);
                    // Half size keeps columns 0 and 2, so x = 1 tests 0x20, or 0x80 mirrored.
                    bits_hx[m][b] = static_cast<unsigned char>(1 << (7 - 2 * (m ? 1 - x : x)));
                    value0_hx[m][b] = static_cast<unsigned char>(2 * cell);
                    value1_hx[m][b] = static_cast<unsigned char>(2 * cell + 1);
                }
        }
}

const Bytes4Bits bytes4_bits;
#endif

}  // namespace cellb_blocks

// Draws the setup program's icon (a teal disc with a white quill stroke) as a .ico file with
// 16, 32 and 48 pixel images. Run once; the output is committed as src/setup.ico.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Stores the low 16 bits least significant byte first, so 0x1234 becomes 0x34, 0x12; any higher
// bits are dropped.
void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}
void put32(std::vector<std::uint8_t>& out, unsigned v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Builds one icon image: a 40-byte bitmap header, then one 4-byte pixel per point in blue, green,
// red, alpha order, then an all-zero mask so that alpha alone decides what shows.
std::vector<std::uint8_t> image(int size) {
    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, size);
    put32(out, size * 2);  // colour and mask stacked
    put16(out, 1);
    put16(out, 32);
    for (int i = 0; i < 6; ++i)
        put32(out, 0);
    // For size 16 the centre is 7.5 and the radius 7.52.
    const double c = (size - 1) / 2.0, r = size * 0.47;
    for (int y = size - 1; y >= 0; --y) {  // bottom-up rows
        for (int x = 0; x < size; ++x) {
            const double dx = x - c, dy = y - c, d = std::sqrt(dx * dx + dy * dy);
            // Gives a one-pixel soft edge: full opacity until d reaches r - 0.5, none from r +
            // 0.5.
            const double alpha = std::clamp(r - d + 0.5, 0.0, 1.0);
            // A diagonal stroke from lower left to upper right, thinning towards its tip.
            const double t = (dx - dy) / (2 * r), along = (dx + dy) / std::sqrt(2.0);
            // The stroke narrows as t grows: at size 48 its half-width is about 7.6 pixels at t =
            // -0.55 and 2.6 at t = 0.6.
            const double width = size * 0.09 * (1.2 - t);
            const bool quill = std::fabs(along) < width && t > -0.55 && t < 0.6;
            // White inside the quill; elsewhere the teal disc, red 20, green 128, blue 150.
            const std::uint8_t b = quill ? 255 : 150, g = quill ? 255 : 128, rr = quill ? 255 : 20;
            out.push_back(b);
            out.push_back(g);
            out.push_back(rr);
            out.push_back(static_cast<std::uint8_t>(alpha * 255));
        }
    }
    // Each mask row holds one bit per pixel, padded to a multiple of 4 bytes: 4 bytes for 16 and
    // 32, 8 for 48.
    const int mask_row = ((size + 31) / 32) * 4;
    out.insert(out.end(), static_cast<std::size_t>(mask_row * size), 0);
    return out;
}

}  // namespace

// Exits with 2 unless given exactly one output path, and with 1 when the file can't be opened or
// closed.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int sizes[] = {16, 32, 48};
    std::vector<std::vector<std::uint8_t>> images;
    for (int s : sizes)
        images.push_back(image(s));
    std::vector<std::uint8_t> ico;
    // Icon directory: reserved 0, type 1 for icons, three images.
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, 3);
    // Image data begins after the 6-byte directory and one 16-byte entry per image.
    unsigned offset = 6 + 16 * 3;
    for (int i = 0; i < 3; ++i) {
        ico.push_back(static_cast<std::uint8_t>(sizes[i]));
        ico.push_back(static_cast<std::uint8_t>(sizes[i]));
        // No palette, so a colour count of 0; then the reserved byte.
        ico.push_back(0);
        ico.push_back(0);
        put16(ico, 1);
        put16(ico, 32);
        put32(ico, static_cast<unsigned>(images[i].size()));
        put32(ico, offset);
        offset += static_cast<unsigned>(images[i].size());
    }
    for (auto& img : images)
        ico.insert(ico.end(), img.begin(), img.end());
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    std::fwrite(ico.data(), 1, ico.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}

// Writes a 160 KB floppy image (FAT12, one sector per cluster) whose free
// space is the given number of bytes, a multiple of 512: a file FILLER.BIN
// holds the rest. So the DOS tests meet a full disk where they choose, as
// DOS meets it. With --extract it copies a file of the image's root folder
// out, as much of it as its clusters hold: what reached the disk, whatever
// length the folder entry claims. Built for the machine that runs the tests.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr size_t sector = 512;

// Follows the chain of the 11-character name (blank-padded, as the folder
// entry holds it) and writes its bytes, at most the entry's length.
int extract(const char* imagePath, const std::string& name, const char* outPath) {
    std::ifstream in(imagePath, std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), {}};
    if (image.size() < 320 * sector) return 1;
    auto get16 = [&](size_t at) { return static_cast<unsigned>(image[at] | image[at + 1] << 8); };
    const size_t rootStart = 3 * sector;
    const size_t firstData = 7;
    for (size_t entry = 0; entry < 64; ++entry) {
        const size_t at = rootStart + entry * 32;
        if (image[at] == 0) break;
        if (std::string(reinterpret_cast<const char*>(&image[at]), 11) != name) continue;
        size_t left = get16(at + 28) | static_cast<size_t>(get16(at + 30)) << 16;
        unsigned cluster = get16(at + 26);
        std::ofstream out(outPath, std::ios::binary);
        while (left > 0 && cluster >= 2 && cluster < 0xFF0) {
            const size_t offset = (firstData + cluster - 2) * sector;
            if (offset + sector > image.size()) break;
            const size_t part = left < sector ? left : sector;
            out.write(reinterpret_cast<const char*>(&image[offset]), static_cast<std::streamsize>(part));
            left -= part;
            const size_t fat = sector + cluster * 3 / 2;
            const unsigned pair = get16(fat);
            cluster = cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
        }
        return out ? 0 : 1;
    }
    return 3;  // no such file
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--extract") return extract(argv[2], argv[3], argv[4]);
    if (argc != 3) {
        std::cerr << "usage: makeFloppy IMAGE FREE-BYTES\n";
        return 2;
    }
    constexpr size_t sectors = 320;
    constexpr size_t rootEntries = 64;
    constexpr size_t firstData = 1 + 2 + rootEntries * 32 / sector;
    constexpr size_t clusters = sectors - firstData;
    const size_t freeBytes = std::strtoul(argv[2], nullptr, 10);
    if (freeBytes % sector != 0 || freeBytes / sector > clusters) {
        std::cerr << "makeFloppy: free bytes must be a multiple of 512, at most " << clusters * sector << "\n";
        return 2;
    }
    const size_t used = clusters - freeBytes / sector;
    std::vector<uint8_t> image(sectors * sector, 0);
    auto put16 = [&](size_t at, unsigned value) {
        image[at] = static_cast<uint8_t>(value);
        image[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    // The boot sector's parameter block.
    image[0] = 0xEB;
    image[1] = 0x3C;
    image[2] = 0x90;
    const char oem[] = "ROVANTST";
    for (size_t index = 0; index < 8; ++index) image[3 + index] = static_cast<uint8_t>(oem[index]);
    put16(11, sector);
    image[13] = 1;  // sectors per cluster
    put16(14, 1);   // reserved sectors
    image[16] = 2;  // FATs
    put16(17, rootEntries);
    put16(19, sectors);
    image[21] = 0xFE;  // media: 160 KB, one side
    put16(22, 1);      // sectors per FAT
    put16(24, 8);      // sectors per track
    put16(26, 1);      // heads
    put16(510, 0xAA55);
    // The FATs: the media entries, then the filler's chain, clusters 2 on.
    std::vector<unsigned> entries(clusters + 2, 0);
    entries[0] = 0xFFE;
    entries[1] = 0xFFF;
    for (size_t index = 0; index < used; ++index) entries[2 + index] = index + 1 == used ? 0xFFF : 3 + index;
    for (size_t copy = 0; copy < 2; ++copy) {
        const size_t fat = (1 + copy) * sector;
        for (size_t index = 0; index < entries.size(); ++index) {
            const size_t at = fat + index * 3 / 2;
            if (index % 2 == 0) {
                image[at] = static_cast<uint8_t>(entries[index]);
                image[at + 1] = static_cast<uint8_t>((image[at + 1] & 0xF0) | (entries[index] >> 8));
            } else {
                image[at] = static_cast<uint8_t>((image[at] & 0x0F) | (entries[index] << 4));
                image[at + 1] = static_cast<uint8_t>(entries[index] >> 4);
            }
        }
    }
    if (used > 0) {
        const size_t entry = 3 * sector;
        const char name[] = "FILLER  BIN";
        for (size_t index = 0; index < 11; ++index) image[entry + index] = static_cast<uint8_t>(name[index]);
        image[entry + 11] = 0x20;
        put16(entry + 26, 2);
        const size_t size = used * sector;
        put16(entry + 28, size & 0xFFFF);
        put16(entry + 30, size >> 16);
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return out ? 0 : 1;
}

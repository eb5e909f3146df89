// A real folder of a test's own under the system's temporary folder, removed
// with everything in it when the test ends. It is 0755, so that a test run as
// another user can reach its files. And the reading of a whole file, which
// the tests do of their folders' files and of the system's.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace rovan::testing {

// Every byte of a file, or "" when it cannot be read (or is not there yet).
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device seed;
        for (;;) {
            path_ = std::filesystem::temp_directory_path() /
                    ("rovan-unit-" + std::to_string(seed()) + std::to_string(seed()));
            if (std::filesystem::create_directory(path_)) break;
        }
        std::filesystem::permissions(path_, std::filesystem::perms(0755));
    }
    ~ScratchFolder() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        // Give back the modes a test may have taken away, or the removal
        // cannot enter those folders.
        for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms(0755), ignored);
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + name);
    }
    // Unlike readFile, a file that cannot be read fails the test.
    std::string read(const std::string& name) const {
        if (!std::ifstream(path_ / name)) throw std::runtime_error("cannot read " + name);
        return readFile(path_ / name);
    }
    bool exists(const std::string& name) const {
        std::error_code ignored;
        return std::filesystem::exists(std::filesystem::symlink_status(path_ / name, ignored));
    }

private:
    std::filesystem::path path_;
};

}  // namespace rovan::testing

#pragma once
// Shared by the fuzz targets: the readers under test take file names, so each
// input is written to a file in a folder of this process's own first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace KivoFuzz {

// A fresh folder below the system's temporary folder, made once per process
// and removed at exit.
inline const std::string& WorkFolder()
{
    struct Folder {
        std::filesystem::path path;
        Folder()
        {
            std::random_device random;
            std::error_code error;
            for (;;) {
                path = std::filesystem::temp_directory_path() /
                       ("kivo-fuzz-" + std::to_string(random()) + std::to_string(random()));
                if (std::filesystem::create_directory(path, error))
                    break;
            }
        }
        ~Folder()
        {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    };
    static Folder folder;
    static const std::string name = folder.path.string();
    return name;
}

// Writes the bytes to WorkFolder()/name and returns the full path.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size)
{
    std::string path = WorkFolder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (size > 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

inline void RemoveInput(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove(path, error);
}

} // namespace KivoFuzz

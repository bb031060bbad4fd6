// The web build's finder: the page has no font configuration, and the
// program ships the faces it draws with in its folder's fonts/: tahoma.ttf
// and tahomabd.ttf serve every name, regular and bold. Nothing falls back.
#include <sys/stat.h>

#include <filesystem>

#include "device/gdi/font_finder.h"

namespace device::gdi {
namespace {

class ShippedFiles final : public FaceFinder {
public:
    ShippedFiles() {
        std::error_code error;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
        folder_ = (error ? std::filesystem::path("/") : exe.parent_path()) / "fonts";
    }

    std::optional<FaceFile> find(const std::string&, bool bold, bool) override {
        if (bold) {
            if (std::optional<FaceFile> face = file("tahomabd.ttf", false)) return face;
        }
        return file("tahoma.ttf", bold);
    }

    std::optional<FaceFile> fallback(char32_t, const std::string&, bool) override { return std::nullopt; }

private:
    std::optional<FaceFile> file(const char* name, bool synthetic_bold) const {
        const std::string path = (folder_ / name).string();
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return std::nullopt;
        return FaceFile{path, 0, synthetic_bold};
    }

    std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<FaceFinder> FaceFinder::make() { return std::make_unique<ShippedFiles>(); }

}  // namespace device::gdi

// The only file of the device that talks to giflib.
#include "device/shell/image.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "device/core/files.h"
#include "device/gdi/gdi.h"

namespace device::shell {
namespace {

// No GIF the program ships or could show comes near this; a larger file is
// not read at all.
constexpr long kMaxFileBytes = 64L * 1024 * 1024;

struct MemoryInput {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

int read_memory(GifFileType* gif, GifByteType* out, int wanted) {
    auto* input = static_cast<MemoryInput*>(gif->UserData);
    if (wanted <= 0) {
        return 0;
    }
    const std::size_t count =
        std::min(static_cast<std::size_t>(wanted), input->bytes.size() - input->position);
    if (count > 0) {
        std::memcpy(out, input->bytes.data() + input->position, count);
        input->position += count;
    }
    return static_cast<int>(count);
}

struct GifCloser {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

std::uint32_t pixel_of(const GifColorType& colour) {
    return (static_cast<std::uint32_t>(colour.Red) << 16) | (static_cast<std::uint32_t>(colour.Green) << 8) |
           colour.Blue;
}

bool side_fits(int side) { return side > 0 && side <= kMaxGifSide; }

// The pixels a GIF is composed onto: rows from the top, width apart.
struct Canvas {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// Skips the data blocks of an extension, keeping a graphic control block's
// transparency for the image that follows it.
bool read_extension(GifFileType* gif, int& transparent_index) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        return false;
    }
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock control{0, false, 0, NO_TRANSPARENT_COLOR};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
            transparent_index = control.TransparentColor;
        }
    }
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
            return false;
        }
    }
    return true;
}

// Decodes the image whose descriptor comes next and lays it on `canvas`.
// Rows are read one at a time so that an image's size is checked before any
// memory is spent on it; an interlaced image delivers its rows in four passes.
bool draw_image(GifFileType* gif, int transparent_index, const Canvas& canvas) {
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        return false;
    }
    const GifImageDesc& desc = gif->Image;
    if (!side_fits(desc.Width) || !side_fits(desc.Height)) {
        return false;
    }
    const ColorMapObject* palette = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    const int colour_count = palette != nullptr ? palette->ColorCount : 0;

    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    auto place_row = [&](int row) {
        const int y = desc.Top + row;
        if (y < 0 || y >= canvas.height) {
            return;
        }
        std::uint32_t* out = canvas.pixels + static_cast<std::size_t>(y) * canvas.width;
        const int visible = std::min(desc.Width, canvas.width - desc.Left);
        for (int i = 0; i < visible; ++i) {
            const int index = line[static_cast<std::size_t>(i)];
            if (index == transparent_index || index >= colour_count) {
                continue;
            }
            out[desc.Left + i] = pixel_of(palette->Colors[index]);
        }
    };

    constexpr int kPassStart[] = {0, 4, 2, 1};
    constexpr int kPassStep[] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = desc.Interlace ? kPassStart[pass] : 0;
        const int step = desc.Interlace ? kPassStep[pass] : 1;
        for (int row = start; row < desc.Height; row += step) {
            if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
                return false;
            }
            place_row(row);
        }
    }
    return true;
}

// Decodes the GIF in `bytes` onto the canvas that make_canvas(width,
// height) gives for its logical screen (null pixels: refused), filled with
// the background colour first. False when the bytes are refused; the canvas
// may then hold part of the picture.
template <typename MakeCanvas>
bool decode_onto(std::span<const std::uint8_t> bytes, MakeCanvas make_canvas) {
    MemoryInput input{bytes};
    int error = 0;
    GifHandle gif(DGifOpen(&input, read_memory, &error));
    if (!gif || !side_fits(gif->SWidth) || !side_fits(gif->SHeight)) {
        return false;
    }

    std::uint32_t background = 0;
    if (const ColorMapObject* global = gif->SColorMap;
        global != nullptr && gif->SBackGroundColor >= 0 && gif->SBackGroundColor < global->ColorCount) {
        background = pixel_of(global->Colors[gif->SBackGroundColor]);
    }
    const Canvas canvas = make_canvas(gif->SWidth, gif->SHeight);
    if (canvas.pixels == nullptr) {
        return false;
    }
    std::fill_n(canvas.pixels, static_cast<std::size_t>(canvas.width) * canvas.height, background);

    int transparent_index = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
            return false;
        }
        switch (record) {
            case EXTENSION_RECORD_TYPE:
                if (!read_extension(gif.get(), transparent_index)) {
                    return false;
                }
                break;
            case IMAGE_DESC_RECORD_TYPE:
                return draw_image(gif.get(), transparent_index, canvas);
            default:  // the trailer, or a record that cannot start here
                return false;
        }
    }
}

// A top-down 32-bit DIB section of width × height and its pixels; null
// when it cannot be made.
HBITMAP make_section(int width, int height, std::uint32_t*& pixels) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
        return nullptr;
    }
    pixels = static_cast<std::uint32_t*>(bits);
    return bitmap;
}

}  // namespace

std::optional<Picture> decode_gif(std::span<const std::uint8_t> bytes) {
    Picture picture;
    const bool decoded = decode_onto(bytes, [&picture](int width, int height) {
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(static_cast<std::size_t>(width) * height);
        return Canvas{picture.pixels.data(), width, height};
    });
    if (!decoded) {
        return std::nullopt;
    }
    return picture;
}

// Straight into the bitmap: a picture the size of the screen is 1.8 MB
// that would otherwise be filled and copied once more.
HBITMAP decode_gif_bitmap(std::span<const std::uint8_t> bytes) {
    HBITMAP bitmap = nullptr;
    const bool decoded = decode_onto(bytes, [&bitmap](int width, int height) {
        std::uint32_t* pixels = nullptr;
        bitmap = make_section(width, height, pixels);
        return Canvas{pixels, width, height};
    });
    if (!decoded && bitmap != nullptr) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    return bitmap;
}

HBITMAP make_bitmap(const Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) {
        return nullptr;
    }
    std::uint32_t* pixels = nullptr;
    HBITMAP bitmap = make_section(picture.width, picture.height, pixels);
    if (bitmap != nullptr) {
        std::copy(picture.pixels.begin(), picture.pixels.end(), pixels);
    }
    return bitmap;
}

}  // namespace device::shell

HBITMAP SHLoadImageFile(const char16_t* path) {
    if (path == nullptr) {
        return nullptr;
    }
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> file(_wfopen(path, u"rb"));
    if (!file) {
        return nullptr;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (static_cast<long>(bytes.size()) > device::shell::kMaxFileBytes) {
            return nullptr;
        }
        if (got < sizeof chunk) {
            if (std::ferror(file.get())) {
                return nullptr;
            }
            break;
        }
    }
    return device::shell::decode_gif_bitmap(bytes);
}

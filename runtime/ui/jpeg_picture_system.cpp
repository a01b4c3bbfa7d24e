// DecodeJpeg of the Windows build: the system's JPEG decoder, the Windows
// Imaging Component, so the runtime module carries no JPEG library. What
// comes before the decoder keeps the behaviour of the libjpeg build that
// checks pictures on Linux: the start-of-image test with libjpeg's message
// for a file that is no JPEG, the same refusal of the kinds of JPEG file
// the builder refuses (ReadJpegKind), and a scan that ends early is given
// the end-of-image marker libjpeg would supply, so the decoder fills in
// the rest instead of refusing the picture.
#include "runtime/ui/jpeg_picture.hpp"

#include <windows.h>
#include <wincodec.h>

#include <new>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/hex_text.hpp"
#include "common/system_library.hpp"
#include "common/win32_handle.hpp"

namespace zr {

namespace {

// COM on this thread for the decoder's lifetime. A thread that already
// runs COM (the start-up dialogs' OLE, say) is counted once more and
// released once; one in the other apartment model is used as it is.
// ole32 is loaded here, on first use (common/system_library.hpp says why).
class ComSession {
public:
    ComSession() noexcept {
        static auto* const initialize = win::SystemFunction<decltype(CoInitializeEx)>("ole32.dll", "CoInitializeEx");
        result_ = initialize ? initialize(nullptr, COINIT_APARTMENTTHREADED) : E_NOTIMPL;
    }
    ~ComSession() {
        static auto* const uninitialize = win::SystemFunction<decltype(CoUninitialize)>("ole32.dll", "CoUninitialize");
        if (SUCCEEDED(result_) && uninitialize) uninitialize();
    }
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;

    bool usable() const noexcept { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
    HRESULT result() const noexcept { return result_; }

private:
    HRESULT result_ = E_FAIL;
};

const char* DecoderFaultText(HRESULT hr) noexcept {
    switch (hr) {
    case WINCODEC_ERR_BADHEADER:
        return "its header is damaged";
    case WINCODEC_ERR_BADIMAGE:
    case WINCODEC_ERR_BADSTREAMDATA:
        return "its picture data is damaged";
    case WINCODEC_ERR_STREAMREAD:
    case WINCODEC_ERR_STREAMNOTAVAILABLE:
        return "the file ends too early";
    case WINCODEC_ERR_FRAMEMISSING:
        return "it holds no picture";
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
    case WINCODEC_ERR_COMPONENTNOTFOUND:
        return "the system has no decoder for it";
    case REGDB_E_CLASSNOTREG:
        return "the Windows Imaging Component is not installed";
    case WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT:
    case WINCODEC_ERR_UNSUPPORTEDOPERATION:
        return "the system cannot turn its pixels into 24-bit colour";
    case WINCODEC_ERR_UNSUPPORTEDVERSION:
        return "the system's decoder does not support this kind of JPEG file";
    default:
        return "the system's decoder refused it";
    }
}

// Raises the error for a failed system call: OutOfMemoryError where the
// picture does not fit, otherwise a short English message with the code.
[[noreturn]] void Fail(HRESULT hr) {
    if (hr == E_OUTOFMEMORY || hr == WINCODEC_ERR_IMAGESIZEOUTOFRANGE) throw OutOfMemoryError();
    std::string message = "Cannot decode the JPEG picture: ";
    message += DecoderFaultText(hr);
    message += " (error ";
    message += "0x";
    AppendHexDigits(message, static_cast<unsigned long>(hr), 8);
    message += ")";
    throw Error(message);
}

void Check(HRESULT hr) {
    if (FAILED(hr)) Fail(hr);
}

// The frame converted to 32-bit BGR (every system converter handles the
// decoder's greyscale and colour formats to it) and copied into the
// picture's rows a band at a time.
void CopyFrame(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, Picture24& out) {
    win::UniqueCom<IWICFormatConverter> converter;
    Check(factory->CreateFormatConverter(converter.put()));
    Check(converter.get()->Initialize(frame, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                WICBitmapPaletteTypeCustom));
    UINT width = 0;
    UINT height = 0;
    Check(converter.get()->GetSize(&width, &height));
    if (width > 0xFFFF || height > 0xFFFF) throw OutOfMemoryError();
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    const std::size_t bytes = Picture24Bytes(w, h);
    if (bytes == 0) throw OutOfMemoryError();
    const UINT rowBytes = 4 * width;
    const UINT bandRows = rowBytes >= 65536 ? 1 : 65536 / rowBytes;
    std::vector<std::uint8_t> band;
    try {
        out.pixels.assign(bytes, 0);
        band.resize(static_cast<std::size_t>(rowBytes) * bandRows);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError();
    }
    out.width = w;
    out.height = h;
    for (UINT top = 0; top < height; top += bandRows) {
        const UINT rows = height - top < bandRows ? height - top : bandRows;
        const WICRect rect{0, static_cast<INT>(top), static_cast<INT>(width), static_cast<INT>(rows)};
        Check(converter.get()->CopyPixels(&rect, rowBytes, rowBytes * rows, band.data()));
        for (UINT y = 0; y < rows; ++y) {
            const std::uint8_t* from = band.data() + static_cast<std::size_t>(y) * rowBytes;
            std::uint8_t* to = out.Row(static_cast<int>(top + y));
            for (UINT x = 0; x < width; ++x, from += 4, to += 3) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
            }
        }
    }
}

} // namespace

Picture24 DecodeJpeg(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0) throw Error("Empty input file");
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) {
        // libjpeg's wording; a one-byte file reads on into its end marker.
        std::string message = "Not a JPEG file: starts with ";
        message += "0x";
        AppendHexDigits(message, data[0], 2, true);
        message += " 0x";
        AppendHexDigits(message, size < 2 ? 0xFF : data[1], 2, true);
        throw Error(message);
    }
    const JpegKind kind = ReadJpegKind(data, size);
    if (!kind.framed) throw Error("The JPEG file has no frame header: it is cut short or damaged");
    const std::string fault = JpegKindFault(kind);
    if (!fault.empty()) throw Error("Unsupported JPEG picture: " + fault);
    if (kind.width == 0 || kind.height == 0) throw Error("Empty JPEG image");
    if (Picture24Bytes(kind.width, kind.height) == 0) throw OutOfMemoryError();

    // The system's decoder refuses a file whose scan runs into the end of
    // the data; with an end-of-image marker after it, it fills in the rest.
    std::vector<std::uint8_t> ended;
    const std::uint8_t* source = data;
    std::size_t sourceSize = size;
    if (data[size - 2] != 0xFF || data[size - 1] != 0xD9) {
        try {
            ended.reserve(size + 2);
            ended.assign(data, data + size);
        } catch (const std::bad_alloc&) {
            throw OutOfMemoryError();
        }
        ended.push_back(0xFF);
        ended.push_back(0xD9);
        source = ended.data();
        sourceSize = ended.size();
    }

    // Declared first, so every object below is released before COM ends.
    ComSession com;
    if (!com.usable()) Fail(com.result());
    win::UniqueCom<IWICImagingFactory> factory;
    static auto* const createInstance =
        win::SystemFunction<decltype(CoCreateInstance)>("ole32.dll", "CoCreateInstance");
    if (!createInstance) Check(E_NOTIMPL);
    Check(createInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                         reinterpret_cast<void**>(factory.put())));
    win::UniqueCom<IWICStream> stream;
    Check(factory.get()->CreateStream(stream.put()));
    // The stream only reads the bytes it is given.
    Check(stream.get()->InitializeFromMemory(const_cast<BYTE*>(source), static_cast<DWORD>(sourceSize)));
    win::UniqueCom<IWICBitmapDecoder> decoder;
    Check(factory.get()->CreateDecoder(GUID_ContainerFormatJpeg, nullptr, decoder.put()));
    Check(decoder.get()->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand));
    win::UniqueCom<IWICBitmapFrameDecode> frame;
    Check(decoder.get()->GetFrame(0, frame.put()));
    Picture24 picture;
    CopyFrame(factory.get(), frame.get(), picture);
    return picture;
}

} // namespace zr

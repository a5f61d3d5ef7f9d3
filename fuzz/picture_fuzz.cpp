// The picture reader on any bytes: it either refuses them with an exception
// or returns a picture that has pixels and lies within the picture limit.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "assets/picture_decoding.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz_input_file(data, size);
    Picture picture;
    try {
        picture = decode_picture_file(path);
    } catch (const std::exception&) {
        return 0;  // refused, as its callers expect
    }
    fuzz_require(picture != nullptr, "a returned picture exists");
    fuzz_require(picture->w > 0 && picture->h > 0 && picture->pixels, "a returned picture is never empty");
    fuzz_require(within_picture_limit(picture->w, picture->h), "a returned picture is within the limit");
    return 0;
}

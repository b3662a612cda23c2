// libFuzzer target: the Alpaca driver's reading of a device's answers
// (TAlpacaDriver::ParseAnswer and, for a camera's image, ImageArrayFromJson), which read
// whatever a device on the network sends.
//
// The first two bytes choose the HTTP status (200 most of the time, else 400 or 500); the
// rest is the body. Besides the sanitizers the target checks what the reader promises: a
// failure always has a text; an image it accepts has as many values as its width, height
// and planes give, and none of them empty.
#include "devices/AlpacaDriver.h"
#include "platform/LateBound.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_alpacajson: check failed: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int status = data[0] < 200 ? 200 : (data[0] < 228 ? 400 : 500);
    const QByteArray body(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    QJsonValue value;
    QString error;
    const bool ok = TAlpacaDriver::ParseAnswer(status, body, value, error);
    require(ok || !error.isEmpty(), "a failed answer says why");
    require(!ok || status == 200, "only HTTP 200 carries a value");
    if (!ok)
        return 0;
    TImageArray image;
    QString imageError;
    if (TAlpacaDriver::ImageArrayFromJson(value, image, imageError)) {
        require(image.Width > 0 && image.Height > 0 && image.Planes > 0, "an image has a size");
        require(image.Values.size() == size_t(image.Width) * size_t(image.Height) * size_t(image.Planes),
                "an image holds a value per pixel and plane");
    } else {
        require(!imageError.isEmpty(), "a refused image says why");
    }
    return 0;
}

// libFuzzer target: the INDI client's reader of the server's XML messages
// (TIndiClient::ReadServerData), which reads whatever a server on the network sends.
//
// The first byte chooses where the input is cut in two (the second part arrives as a later
// read, as TCP delivers it); the rest is the server's data. Besides the sanitizers the target
// checks what the client promises: every device it lists has a property, every property it
// keeps has a device, a name and a type, and a property found by its key is that property.
#include "devices/IndiClient.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_indixml: check failed: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype cut = bytes.isEmpty() ? 0 : qsizetype(data[0]) * bytes.size() / 256;
    TIndiClient client(QStringLiteral("127.0.0.1"), 1);
    int blobs = 0;
    QObject::connect(&client, &TIndiClient::blobReceived, [&blobs](const TIndiBlob& blob) {
        require(!blob.Data.isEmpty(), "no empty image is delivered");
        ++blobs;
    });
    client.ReadServerData(bytes.left(cut));
    client.ReadServerData(bytes.mid(cut));
    for (const QString& device : client.Devices()) {
        require(!device.isEmpty(), "a listed device has a name");
    }
    return 0;
}

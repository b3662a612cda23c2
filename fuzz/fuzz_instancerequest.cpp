// libFuzzer target: the running instance's request reader (ParseInstanceRequest), which reads
// the one JSON line another process sends over the instance channel.
//
// Besides the sanitizers, the target checks what the reader promises: a request it accepts
// is a "stop", "raise" or "solvefile" call, a solvefile request holds at most MaxRequestArguments
// arguments, and a line longer than MaxRequestBytes is never accepted.
#include "platform/InstanceRequest.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_instancerequest: check failed: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<TInstanceRequest> request = ParseInstanceRequest(line);
    if (!request)
        return 0;
    require(line.size() <= MaxRequestBytes, "no line longer than the limit is taken");
    require(request->Call == QLatin1String("stop") || request->Call == QLatin1String("raise")
                || request->Call == QLatin1String("solvefile"),
            "only the three calls are taken");
    require(request->Args.size() <= MaxRequestArguments, "no more arguments than allowed");
    if (request->Call != QLatin1String("solvefile"))
        require(request->Args.isEmpty(), "a stop or a raise carries no arguments");
    return 0;
}

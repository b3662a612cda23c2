// libFuzzer target of the web service's table reader: any bytes go to ParseServiceTable (and
// the pull reader under it). A table that reads back must have rows as wide as its header,
// and writing it and reading it again must give the same table.
#include "service/JsonPullReader.h"
#include "service/ServiceTable.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const TExpected<TServiceTable> table = ParseServiceTable(bytes);
    if (table.Failed()) {
        if (table.Error().isEmpty())
            abort();  // a refusal always says why
        return 0;
    }
    for (const QStringList& row : table->Rows)
        if (row.size() != table->Fields.size())
            abort();
    const TExpected<TServiceTable> back = ParseServiceTable(WriteServiceTable(*table));
    if (back.Failed() || !(*back == *table))
        abort();
    // The reader alone, token by token, must end.
    TJsonPullReader reader(bytes, 8);
    for (int i = 0; i <= int(size) + 2; ++i) {
        const auto t = reader.Next();
        if (t == TJsonPullReader::TToken::End || t == TJsonPullReader::TToken::Error)
            return 0;
    }
    abort();
}

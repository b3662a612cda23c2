// What a test needs that the project's own set-up installs or builds. Such a test fails
// instead of skipping when a piece is missing: a missing piece is a broken set-up, and
// CTest counts a skip as a pass.
#pragma once

#include <QStringList>
#include <QtTest>

namespace TestData {
// needs: "orvane", "starfield" (the star-field renderer), "solve-field" (with index files
// in /usr/share/astrometry). Returns what is missing, in words, or an empty text.
QString MissingForTest(const QStringList& needs);
}  // namespace TestData

#define REQUIRE_SETUP(...)                                                                  \
    do {                                                                                    \
        const QString missing_ = TestData::MissingForTest({__VA_ARGS__});                   \
        if (!missing_.isEmpty())                                                            \
            QFAIL(qPrintable(missing_ + " (scripts/setup.sh installs and builds it)"));     \
    } while (false)

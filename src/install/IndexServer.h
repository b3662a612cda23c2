#pragma once
// Where index archives and the solver package come from: the download server's base
// address, the setting IndexServer (empty: none, the system's packages supply the files).
#include <QString>

class TProgramSettings;

QString IndexServerAddress(const TProgramSettings& settings);

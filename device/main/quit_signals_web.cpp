// The web build's quit signals: a page gets none. It ends when its tab
// closes, and what the program keeps is written as it goes (the syncs of
// device/core/file_sync_web.cpp), so nothing waits for an end.
#include "device/main/quit_signals.h"

namespace device {

struct QuitSignals::State {};

void block_quit_signals() {}

QuitSignals::QuitSignals(std::function<void(int)>) {}

QuitSignals::~QuitSignals() = default;

bool QuitSignals::reading() const { return false; }

}  // namespace device

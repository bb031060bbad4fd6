// The program's static initialisers, in their order: the program's folder,
// the brain's clean-up, the string table, the avatar's first fade phase. The
// clean-ups run after WinMain in reverse: the string table is freed first,
// then the brain cleared.
#include <mutex>

#include "control/brain_state.h"
#include "device/main/win_main.h"
#include "device/core/runtime.h"
#include "resources/embedded.h"
#include "texts/program_paths.h"
#include "texts/string_table.h"
#include "ui/avatar.h"

namespace {

// The program's resources (menu bar, menu, strings, icon, about dialog),
// compiled from resources/varn.rc, for the module handle WinMain gets.
const device::backend::ProgramResources programResources(kProgramResources, kProgramResourcesSize);

const device::runtime::StartUp staticInitialisers([] {
    ComputeProgramDir();
    device::runtime::at_exit([] {
        std::lock_guard<std::mutex> guard(BrainLock);
        Brain.Clear();
    });
    LoadStrings(StringTable, MakePath(ProgramDir, u"", u""));
    device::runtime::at_exit([] { FreeStrings(StringTable); });
    StartFade();
});

}  // namespace

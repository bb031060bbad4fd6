// The program's static initialisers, in their order: the program's folder,
// the brain's clean-up, the string table, the avatar's first fade phase. The
// clean-ups run after WinMain in reverse: the string table is freed first,
// then the brain cleared.
#include <mutex>

#include "control/brain_state.h"
#include "control/chat.h"
#include "device/main/win_main.h"
#include "device/core/runtime.h"
#include "resources/embedded.h"
#include "texts/program_paths.h"
#include "texts/string_table.h"
#include "ui/avatar.h"
#include "varn_version.h"

namespace {

// The program's resources (menu bar, menu, strings, icon, about dialog),
// compiled from resources/varn.rc, for the module handle WinMain gets.
const device::backend::ProgramResources programResources(kProgramResources, kProgramResourcesSize);

// --help, --version and the program's one option of its own: another brain
// file than the user's brain.dat (a brain per speaker).
const device::backend::ProgramDescription description(
    "varn-engine", VARN_VERSION,
    "The learning chatterbot in a window: type a line and press Enter; it learns your\n"
    "words and answers. Its brain is brain.dat in your data folder\n"
    "($XDG_DATA_HOME/varn-engine, else ~/.local/share/varn-engine); every\n"
    "conversation also goes to the aichat folder of your documents folder.",
    {{"--brain", "FILE", "chat with the brain in FILE (made when missing)", [](const char* file) -> const char* {
          Chat::UseBrainFile(file);
          return "";
      }, 'b'}},
    "VARN Engine");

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

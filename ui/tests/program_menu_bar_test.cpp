// The program's own compiled menu bar, through the shell on the headless
// device: MENU opens the pop-up, About and QUIT send their commands.
#include "device/shell/tests/shell_fixture.h"
#include "resources/embedded.h"

namespace {

using namespace shell_test;

TEST_F(ShellTest, ProgramsOwnMenuBarWorks) {
    HeadlessDevice& device = start({240, 320});
    ASSERT_TRUE(device::user::register_module_resources(kModule, kProgramResources, kProgramResourcesSize));
    create_main();
    ASSERT_NE(created_bar, nullptr);
    device.run();
    device.tap(180, 307);
    device.run();
    const PopupBox box = find_popup(device, 238, 294);
    device.tap(200, box.item_centre(1, 1));
    device.run();
    device.tap(60, 307);
    device.run();
    EXPECT_EQ(commands, (std::vector<WORD>{kMenu, kAbout, kQuit}));
}

}  // namespace

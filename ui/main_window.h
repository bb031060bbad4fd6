// The main window's procedure: menu bar at creation, shell cooperation,
// no background erase, the Help, Quit and About commands, tear-down.
//
// UI thread only.
#pragma once

#include "device/core/types.h"
#include "resources/resource_ids.h"

constexpr UINT kCommandHelp = IDM_HELP;
constexpr UINT kCommandQuit = IDM_QUIT;
constexpr UINT kCommandMenu = IDM_MENU;
constexpr UINT kCommandAbout = IDM_ABOUT;

extern HINSTANCE ModuleInstance;

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The main window's procedure: menu bar at creation, shell cooperation,
// no background erase, the Help, Quit and About commands, tear-down.
//
// UI thread only.
#pragma once

#include "device/core/types.h"

constexpr UINT kCommandHelp = 32771;
constexpr UINT kCommandQuit = 40000;
constexpr UINT kCommandMenu = 40001;
constexpr UINT kCommandAbout = 40002;

extern HINSTANCE ModuleInstance;

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

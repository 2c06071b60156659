// The entry point of the Win32 window tests: common controls 6 (the manifest
// linked into this executable asks for them), then GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>

#include "winui/win32.h"

int main(int argc, char** argv) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  ::testing::InitGoogleTest(&argc, argv);
  // Standard buttons read "확인" only in a Korean user interface.
  std::printf("user interface language: 0x%04x, ANSI code page %u\n",
              unsigned(GetUserDefaultUILanguage()), GetACP());
  return RUN_ALL_TESTS();
}

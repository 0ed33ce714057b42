#!/usr/bin/env python3
"""What build-windows/mirvo.exe carries, read with the mingw tools: it imports only DLLs of the
system (the C++ runtime linked in), its icon group holds the six sizes, its version record says
the project's version, and its manifest asks for per-monitor DPI awareness, common controls 6
and UTF-8.

    program_file_test.py PROGRAM.exe VERSION
"""
import re
import subprocess
import sys
import unittest

PROGRAM, VERSION = sys.argv[1:3]
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "msvcrt.dll", "ole32.dll",
               "oleaut32.dll", "advapi32.dll", "comctl32.dll", "ws2_32.dll", "crypt32.dll", "secur32.dll",
               "bcrypt.dll", "shlwapi.dll", "version.dll", "uxtheme.dll", "dwmapi.dll", "avrt.dll"}


def tool(*args):
    return subprocess.run(["x86_64-w64-mingw32-" + args[0], *args[1:]], check=True, capture_output=True,
                          text=True, timeout=120).stdout


class ProgramFileTest(unittest.TestCase):
    def test_imports_only_system_dlls(self):
        dump = tool("objdump", "-p", PROGRAM)
        self.assertIn("PE32+", dump)
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
        self.assertTrue(imported)
        self.assertLessEqual(imported, SYSTEM_DLLS, "a DLL beside the program would be needed")

    def test_resources(self):
        resources = tool("windres", "-i", PROGRAM, "-O", "rc")
        group = re.search(r"RT_GROUP_ICON \*/\s*BEGIN(.*?)END", resources, re.S)
        self.assertIsNotNone(group, "no icon group")
        widths = [int(octal, 8) or 256 for octal in re.findall(r'"\\(\d{3})\\\d{3}\\000\\000"', group.group(1))]
        self.assertEqual(sorted(widths), [16, 24, 32, 48, 64, 256])
        major, minor, patch = VERSION.split(".")
        self.assertIn(f"FILEVERSION {major}, {minor}, {patch}, 0", resources)
        for value in (f'"FileVersion", "{VERSION}"', f'"ProductVersion", "{VERSION}"', '"ProductName", "Mirvo"',
                      '"FileDescription", "Mirvo"', '"CompanyName", "mirvo"'):
            self.assertIn(value, resources)
        for setting in ("PerMonitorV2", "Microsoft.Windows.Common-Controls", 'version=""6.0.0.0""',
                        ">UTF-8</activeCodePage>"):
            self.assertIn(setting, resources)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

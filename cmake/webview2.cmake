# The Microsoft Edge WebView2 SDK (NuGet package Microsoft.Web.WebView2, BSD-style licence) for
# the Windows shell: restored with the .NET SDK's client into this build, at a pinned version,
# the first time the build is configured; nothing of it is committed. Gives:
#   mirvo_webview2_sdk      the SDK's header as mingw-w64 takes it (with webview2_uuids.hpp)
#   MIRVO_WEBVIEW2_LOADER   the SDK's loader DLL, shipped beside mirvo.exe
#   MIRVO_WEBVIEW2_HEADER   the SDK's header, for tests that make stand-ins of its interfaces
#   MIRVO_WEBVIEW2_DECLARATIONS and MIRVO_PYTHON, which read that header
# (cached, so that every folder of the build sees them).
set(MIRVO_WEBVIEW2_VERSION 1.0.2903.40)

set(webview2_packages ${PROJECT_BINARY_DIR}/webview2-sdk)
set(webview2_root ${webview2_packages}/microsoft.web.webview2/${MIRVO_WEBVIEW2_VERSION})
set(MIRVO_WEBVIEW2_HEADER ${webview2_root}/build/native/include/WebView2.h CACHE INTERNAL "")
if(NOT EXISTS ${MIRVO_WEBVIEW2_HEADER})
  find_program(MIRVO_DOTNET dotnet)
  if(NOT MIRVO_DOTNET)
    message(FATAL_ERROR "dotnet not found: the .NET SDK's client restores the WebView2 SDK from NuGet")
  endif()
  # A throwaway project with the one reference, for the framework of the .NET SDK at hand.
  execute_process(COMMAND ${MIRVO_DOTNET} --version OUTPUT_VARIABLE dotnet_version OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX MATCH "^[0-9]+" dotnet_major "${dotnet_version}")
  set(restore_project ${webview2_packages}/restore/restore.csproj)
  file(WRITE ${restore_project} "<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup><TargetFramework>net${dotnet_major}.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageReference Include=\"Microsoft.Web.WebView2\" Version=\"${MIRVO_WEBVIEW2_VERSION}\" /></ItemGroup>
</Project>
")
  message(STATUS "Restoring Microsoft.Web.WebView2 ${MIRVO_WEBVIEW2_VERSION} into ${webview2_packages}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
                          ${MIRVO_DOTNET} restore ${restore_project} --packages ${webview2_packages}
    RESULT_VARIABLE restored OUTPUT_VARIABLE restore_output ERROR_VARIABLE restore_output)
  if(NOT restored EQUAL 0 OR NOT EXISTS ${MIRVO_WEBVIEW2_HEADER})
    message(FATAL_ERROR "dotnet restore of Microsoft.Web.WebView2 ${MIRVO_WEBVIEW2_VERSION} failed:\n${restore_output}")
  endif()
endif()
set(MIRVO_WEBVIEW2_LOADER ${webview2_root}/runtimes/win-x64/native/WebView2Loader.dll CACHE INTERNAL "")

# What the header wants from mingw-w64: it includes "EventToken.h", which mingw spells in lower
# case, and it names each interface's id only in MIDL_INTERFACE, which mingw drops; the ids are
# read off the header into __CRT_UUID_DECLs, so that __uuidof knows them.
set(webview2_generated ${PROJECT_BINARY_DIR}/webview2-generated)
file(WRITE ${webview2_generated}/EventToken.h "#include <eventtoken.h>\n")
set(MIRVO_WEBVIEW2_DECLARATIONS ${PROJECT_SOURCE_DIR}/native/build_tools/webview2_declarations.py CACHE INTERNAL "")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(MIRVO_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")
execute_process(COMMAND ${MIRVO_PYTHON} ${MIRVO_WEBVIEW2_DECLARATIONS} ${MIRVO_WEBVIEW2_HEADER}
                        --uuids ${webview2_generated}/webview2_uuids.hpp
  RESULT_VARIABLE declared)
if(NOT declared EQUAL 0)
  message(FATAL_ERROR "cannot read the interfaces of ${MIRVO_WEBVIEW2_HEADER}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MIRVO_WEBVIEW2_DECLARATIONS})

add_library(mirvo_webview2_sdk INTERFACE)
target_include_directories(mirvo_webview2_sdk SYSTEM INTERFACE
  ${webview2_generated} ${webview2_root}/build/native/include)

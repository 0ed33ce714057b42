# The Windows installer, <build>/mirvo-<version>-setup.exe, made with Debian's NSIS from mirvo.exe
# and the WebView2 SDK's loader beside it, whenever the program is built.
find_program(MIRVO_MAKENSIS makensis)
if(NOT MIRVO_MAKENSIS)
  message(FATAL_ERROR "makensis not found: run scripts/setup.sh (nsis)")
endif()
set(MIRVO_INSTALLER ${PROJECT_BINARY_DIR}/mirvo-${PROJECT_VERSION}-setup.exe CACHE INTERNAL "the Windows installer")
add_custom_command(OUTPUT ${MIRVO_INSTALLER}
  COMMAND ${MIRVO_MAKENSIS} -V2 -WX -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION}
          -DPROGRAM_DIR=$<TARGET_FILE_DIR:mirvo> -DOUTFILE=${MIRVO_INSTALLER} ${CMAKE_CURRENT_LIST_DIR}/mirvo.nsi
  DEPENDS mirvo ${CMAKE_CURRENT_LIST_DIR}/mirvo.nsi
  COMMENT "Making the installer ${MIRVO_INSTALLER}" VERBATIM)
add_custom_target(mirvo_installer ALL DEPENDS ${MIRVO_INSTALLER})

# The real macOS desktop (docs/architecture.md): Objective-C++ over ApplicationServices,
# CoreGraphics, AppKit, CoreFoundation, CoreServices' Apple Events and ScreenCaptureKit.
# Included by the top-level CMakeLists.txt when DORVEX_BINDINGS names macos (the default on
# Apple hosts). Builds for arm64 or x86_64, one architecture per build: the libraries from
# Homebrew are of the host's architecture only.
enable_language(OBJCXX)

set(dorvex_macos_architectures ${CMAKE_OSX_ARCHITECTURES})
if(NOT dorvex_macos_architectures)
  set(dorvex_macos_architectures ${CMAKE_SYSTEM_PROCESSOR})
endif()
foreach(architecture ${dorvex_macos_architectures})
  if(NOT architecture MATCHES "^(arm64|x86_64)$")
    message(FATAL_ERROR "The macOS binding builds for arm64 or x86_64, not ${architecture}")
  endif()
endforeach()

file(GLOB DORVEX_MACOS_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/macos/*.mm ${CMAKE_SOURCE_DIR}/platform/macos/*.cpp)
# The translation tables are plain C++ of a target of their own, built and tested everywhere.
list(REMOVE_ITEM DORVEX_MACOS_SOURCES ${CMAKE_SOURCE_DIR}/platform/macos/MacosTables.cpp)

set(DORVEX_MACOS_FRAMEWORKS
  "-framework ApplicationServices" "-framework CoreGraphics" "-framework AppKit"
  "-framework CoreFoundation" "-framework CoreServices" "-framework Foundation")
# Single-frame captures need macOS 14. Whether this SDK has ScreenCaptureKit is decided once,
# by compiling its header with the compiler and SDK the build uses (the SDK path may be empty,
# as it is by default from CMake 4 on, when the compiler finds its own): the source's choice
# and the link follow the same answer, so they cannot disagree. The framework is linked weakly
# so older systems load the driver and capture through CoreGraphics instead.
include(CheckOBJCXXSourceCompiles)
check_objcxx_source_compiles([=[
#import <ScreenCaptureKit/ScreenCaptureKit.h>
int main() { return 0; }
]=] DORVEX_HAS_SCREENCAPTUREKIT)
if(DORVEX_HAS_SCREENCAPTUREKIT)
  list(APPEND DORVEX_MACOS_FRAMEWORKS "-weak_framework ScreenCaptureKit")
endif()

dorvex_floor(DorvexMacos STATIC SOURCES ${DORVEX_MACOS_SOURCES} OWNS platform/macos
  LINKS DorvexBoundary DorvexMacosTables ${DORVEX_MACOS_FRAMEWORKS})
target_compile_options(DorvexMacos PRIVATE $<$<COMPILE_LANGUAGE:OBJCXX>:-fobjc-arc>)
target_compile_definitions(DorvexMacos PRIVATE
  DORVEX_HAS_SCREENCAPTUREKIT=$<BOOL:${DORVEX_HAS_SCREENCAPTUREKIT}>)

# Each executable gets an identity of its own, so the privacy prompts and System Settings name
# it rather than the terminal or the controller that started it: an Info.plist embedded in the
# binary (a command-line tool has no bundle), and a signature with that identifier and the
# entitlements (DORVEX_CODESIGN_IDENTITY; "-" signs ad hoc) after each link.
set(DORVEX_ENTITLEMENTS ${CMAKE_SOURCE_DIR}/platform/macos/Dorvex.entitlements)
set(DORVEX_CODESIGN_IDENTITY "-" CACHE STRING "Identity to sign the driver with")
function(dorvex_macos_identity target bundle_id bundle_name)
  set(DORVEX_BUNDLE_ID ${bundle_id})
  set(DORVEX_BUNDLE_NAME ${bundle_name})
  set(plist ${CMAKE_BINARY_DIR}/generated/${target}-Info.plist)
  configure_file(${CMAKE_SOURCE_DIR}/platform/macos/Info.plist.in ${plist} @ONLY)
  target_link_options(${target} PRIVATE "LINKER:-sectcreate,__TEXT,__info_plist,${plist}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${plist})
  if(CMAKE_HOST_APPLE)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND codesign --force --sign ${DORVEX_CODESIGN_IDENTITY} --identifier ${bundle_id}
        --entitlements ${DORVEX_ENTITLEMENTS} $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
endfunction()

list(APPEND DORVEX_BINDING_TARGETS DorvexMacos)
string(APPEND DORVEX_BINDING_INCLUDES "#include \"platform/macos/MakeMacosPlatform.h\"\n")
string(APPEND DORVEX_BINDING_ENTRIES
  "        {\"macos\", platform::macos::makeMacosPlatform},\n")

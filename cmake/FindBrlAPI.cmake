# Finds BRLTTY's client library, BrlAPI (Debian: libbrlapi-dev).
#
# Debian's package ships no pkg-config file, so the header and the library
# are looked for directly when pkg-config does not know "brlapi".
# Defines BrlAPI_FOUND and the imported target BrlAPI::BrlAPI.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PC_BRLAPI QUIET brlapi)
endif()

find_path(BrlAPI_INCLUDE_DIR brlapi.h HINTS ${PC_BRLAPI_INCLUDE_DIRS})
find_library(BrlAPI_LIBRARY NAMES brlapi HINTS ${PC_BRLAPI_LIBRARY_DIRS})

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(BrlAPI REQUIRED_VARS BrlAPI_LIBRARY BrlAPI_INCLUDE_DIR)
mark_as_advanced(BrlAPI_INCLUDE_DIR BrlAPI_LIBRARY)

if(BrlAPI_FOUND AND NOT TARGET BrlAPI::BrlAPI)
  add_library(BrlAPI::BrlAPI UNKNOWN IMPORTED)
  set_target_properties(BrlAPI::BrlAPI PROPERTIES
    IMPORTED_LOCATION "${BrlAPI_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${BrlAPI_INCLUDE_DIR}")
endif()

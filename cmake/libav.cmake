# FFmpeg's libavcodec, libswscale and libavutil as scripts/build-libav.sh
# cross-builds them into the build folder: the target clipdec_libav carries
# their headers, the three static libraries, Debian's mingw zlib and the
# system libraries their pkg-config files name. CLIPDEC_LIBAV_SOURCE (what
# they were built from) and CLIPDEC_FFMPEG_VERSION go into the module's notice.
set(CLIPDEC_LIBAV_PREFIX ${CMAKE_BINARY_DIR}/libav/prefix CACHE PATH
    "Where scripts/build-libav.sh installed libavcodec, libswscale and libavutil")
if(NOT EXISTS ${CLIPDEC_LIBAV_PREFIX}/source.txt)
    message(FATAL_ERROR "No libavcodec build in ${CLIPDEC_LIBAV_PREFIX}: "
                        "run sh scripts/build-libav.sh ${CMAKE_BINARY_DIR} first")
endif()
file(STRINGS ${CLIPDEC_LIBAV_PREFIX}/source.txt CLIPDEC_LIBAV_SOURCE LIMIT_COUNT 1)
file(STRINGS ${CLIPDEC_LIBAV_PREFIX}/include/libavutil/ffversion.h version_line REGEX "FFMPEG_VERSION ")
string(REGEX REPLACE ".*FFMPEG_VERSION \"([^\"]*)\".*" "\\1" CLIPDEC_FFMPEG_VERSION "${version_line}")
# configure reads source.txt again when a new build replaces it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CLIPDEC_LIBAV_PREFIX}/source.txt)

find_library(CLIPDEC_ZLIB NAMES libz.a REQUIRED)

set(libav_libraries)
set(libav_system_libraries)
foreach(library avcodec swscale avutil)
    set(archive ${CLIPDEC_LIBAV_PREFIX}/lib/lib${library}.a)
    if(NOT EXISTS ${archive})
        message(FATAL_ERROR "${archive} is missing: run sh scripts/build-libav.sh ${CMAKE_BINARY_DIR}")
    endif()
    list(APPEND libav_libraries ${archive})
    # A static-only build lists what each library needs under Libs.
    file(STRINGS ${CLIPDEC_LIBAV_PREFIX}/lib/pkgconfig/lib${library}.pc link_lines REGEX "^Libs(\\.private)?:")
    foreach(line IN LISTS link_lines)
        string(REGEX MATCHALL "(^| )-l[^ ]+" flags "${line}")
        foreach(flag IN LISTS flags)
            string(REGEX REPLACE "^ ?-l" "" name "${flag}")
            if(NOT name MATCHES "^(avcodec|swscale|avutil|z)$")
                list(APPEND libav_system_libraries ${name})
            endif()
        endforeach()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES libav_system_libraries)

add_library(clipdec_libav INTERFACE)
target_include_directories(clipdec_libav SYSTEM INTERFACE ${CLIPDEC_LIBAV_PREFIX}/include)
# FFmpeg's headers ask C++ for the C99 constant macros (libavutil/common.h).
target_compile_definitions(clipdec_libav INTERFACE __STDC_CONSTANT_MACROS)
target_link_libraries(clipdec_libav INTERFACE ${libav_libraries} ${CLIPDEC_ZLIB} ${libav_system_libraries})
message(STATUS "libavcodec: FFmpeg ${CLIPDEC_FFMPEG_VERSION} from ${CLIPDEC_LIBAV_SOURCE}; system libraries ${libav_system_libraries}")

# Windows resources of the programs: the application icon (icon 128, made from res/app_icon.png at
# build time with ImageMagick), the version of the project, and an application manifest (the
# systems the program is made for, DPI awareness and common controls for the dialog, no elevation).
find_program(ULVEK_IMAGEMAGICK_CONVERT convert REQUIRED)
set(ulvek_resource_dir ${CMAKE_BINARY_DIR}/res)
set(ulvek_app_icon ${ulvek_resource_dir}/app_icon.ico)
add_custom_command(
  OUTPUT ${ulvek_app_icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ulvek_resource_dir}
  COMMAND ${ULVEK_IMAGEMAGICK_CONVERT} ${CMAKE_SOURCE_DIR}/res/app_icon.png
          -define icon:auto-resize=128,64,48,32,24,16 ${ulvek_app_icon}
  DEPENDS ${CMAKE_SOURCE_DIR}/res/app_icon.png
  COMMENT "Making the application icon from res/app_icon.png"
  VERBATIM)
add_custom_target(ulvek_app_icon DEPENDS ${ulvek_app_icon})

# ulvek_windows_resources(<program target> <dialog|console> <description> <Chinese description>)
function(ulvek_windows_resources target kind description description_zh)
  set(PROGRAM_NAME ${target})
  set(PROGRAM_DESCRIPTION "${description}")
  set(PROGRAM_DESCRIPTION_ZH "${description_zh}")
  set(VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(ICON_FILE ${ulvek_app_icon})
  set(MANIFEST_FILE ${ulvek_resource_dir}/${target}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/res/windows/${kind}.manifest.in ${MANIFEST_FILE} @ONLY)
  set(rc_file ${ulvek_resource_dir}/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/res/windows/program.rc.in ${rc_file} @ONLY)
  target_sources(${target} PRIVATE ${rc_file})
  set_source_files_properties(${rc_file} PROPERTIES OBJECT_DEPENDS "${ulvek_app_icon};${MANIFEST_FILE}")
  add_dependencies(${target} ulvek_app_icon)
endfunction()

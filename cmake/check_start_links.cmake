# cmake -DEXE=<executable> -P check_start_links.cmake
# The application starts without the libraries its modules bring (each loads
# dozens behind it): a direct link to one of them puts it, and all it needs,
# back into every start. Fails naming the libraries found.
set(module_libraries
  libavcodec libavformat libavutil libswresample libswscale  # the media and sound modules
  libpulse libsndfile                                         # the sound server module
  libpipewire                                                 # the Wayland screen module
  libtesseract libleptonica                                   # the text recognition module
  libcurl)                                                    # the network module
execute_process(COMMAND readelf -d ${EXE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${EXE}")
endif()
set(found)
foreach(lib IN LISTS module_libraries)
  if(dynamic MATCHES "Shared library: \\[${lib}[.-]")
    list(APPEND found ${lib})
  endif()
endforeach()
if(found)
  list(JOIN found ", " found)
  message(FATAL_ERROR "${EXE} links ${found} directly: reach them through a module, loaded on first use")
endif()

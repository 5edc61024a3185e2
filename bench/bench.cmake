# Benchmark programs: bench/<name>_bench.cpp. The peer kernel is optional and
# only ever linked into benchmarks (scripts/deps --bench installs it).
find_package(benchmark QUIET)
if(NOT benchmark_FOUND)
  return()
endif()
# The sanitizer build compiles the benchmarks only to keep them compiling:
# it leaves the peer out (BRONT_BENCH_PEER=OFF), whose headers would double
# their compile time, so that it builds the same whether or not the peer is
# installed.
option(BRONT_BENCH_PEER "Build the benchmarks' peer side when the peer is installed" ON)
set(OCCT_LIBS)
if(BRONT_BENCH_PEER)
  find_path(OCCT_INCLUDE_DIR Geom_BSplineCurve.hxx PATHS /usr/include/opencascade)
endif()
if(OCCT_INCLUDE_DIR)
  foreach(lib TKernel TKMath TKG2d TKG3d TKGeomBase TKGeomAlgo TKBRep TKTopAlgo)
    find_library(OCCT_${lib} ${lib})
    if(OCCT_${lib})
      list(APPEND OCCT_LIBS ${OCCT_${lib}})
    endif()
  endforeach()
  # The STL writer lives in the data-exchange package, which may be missing
  # where the kernel packages are installed.
  find_library(OCCT_TKSTL TKSTL)
endif()
file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
foreach(src ${BENCH_SOURCES})
  get_filename_component(base ${src} NAME_WE)
  if((base STREQUAL "gk_dwg_convert_bench" OR base STREQUAL "dwg_wire_bench") AND NOT TARGET dwg_fixture)
    continue()  # its drawing is written by the tests' fixture writer
  endif()
  add_executable(${base} ${src})
  # platform: the program's heap settings, which the timings run under
  target_link_libraries(${base} PRIVATE kv gk platform benchmark::benchmark)
  if(base STREQUAL "draw_bench" OR base STREQUAL "quickshade_bench" OR base STREQUAL "underlay_bench"
     OR base STREQUAL "render_pixels_bench" OR base STREQUAL "render_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # the view's drawing code
  endif()
  if(base STREQUAL "mesh_break_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # the document's mesh code
  endif()
  if(base STREQUAL "mesh94_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # the Mesh command's arrays
  endif()
  if(base STREQUAL "model_io_bench" OR base STREQUAL "open51_bench"
     OR base STREQUAL "exchange_io_bench" OR base STREQUAL "exchange_3ds_obj_bench"
     OR base STREQUAL "stl_export_bench" OR base STREQUAL "print_bench"
     OR base STREQUAL "intersectcrv_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # the program's model files
  endif()
  if(base STREQUAL "iges_import_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # the import's entry rule and tidy step
  endif()
  if(base STREQUAL "dwg_read_bench")
    target_link_libraries(${base} PRIVATE dwg)  # the drawing reader alone
  endif()
  if(base STREQUAL "gk_dwg_convert_bench")
    target_link_libraries(${base} PRIVATE dwg dwg_fixture)  # the conversion and the fixture writer
  endif()
  if(base STREQUAL "dwg_wire_bench")
    target_link_libraries(${base} PRIVATE dwg dwg_fixture)  # the wireframe output and the fixture writers
  endif()
  if(base STREQUAL "osnap_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # the running program's snaps
  endif()
  if(base STREQUAL "color_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # the running program's colour dialog
  endif()
  if(base STREQUAL "workspace_open_bench" OR base STREQUAL "bmpedit_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # the palettes and OpenWS
  endif()
  if(base STREQUAL "bracket_bench" OR base STREQUAL "sweep_cmd_bench"
     OR base STREQUAL "ffb_cmd_bench" OR base STREQUAL "gi_ball_bench"
     OR base STREQUAL "gi_topo_cmds_bench" OR base STREQUAL "gi_refit_bench"
     OR base STREQUAL "gi_rb_bench" OR base STREQUAL "gi_curve_cmds_bench"
     OR base STREQUAL "gi_srfmerge_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # the running program's commands
  endif()
  if(base STREQUAL "gi_slc_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # contour and writeslc in the running program
  endif()
  if(base STREQUAL "dwg_open_bench")
    # the Open command on drawings the tests' fixture writer makes
    target_sources(${base} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/dwg_writer.cpp)
    target_include_directories(${base} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${base} PRIVATE bront_app dwg)
  endif()
  if(base STREQUAL "arm_point_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # the running program's arm and Point
  endif()
  if(base STREQUAL "deform_array_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # the deformation and array commands
  endif()
  if(base STREQUAL "sketch_knot_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # the sketch and knot commands' builds
  endif()
  if(base STREQUAL "closepoint_bench" OR base STREQUAL "pipe_cmd_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # ClosePoint's search and the Pipe command
  endif()
  if(base STREQUAL "fltc_bench" OR base STREQUAL "text_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # fltc's steps; Text's outlines and faces
  endif()
  if(base STREQUAL "kv_srf_cloud_fit_bench" OR base STREQUAL "gi_patch_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # srfcloud's parameters; the patch engine, corner
  endif()
  if(base STREQUAL "text_bench")
    target_link_libraries(${base} PRIVATE PkgConfig::FREETYPE)  # the oracle reads FreeType's segments
  endif()
  if(base STREQUAL "kv_closest_bench" OR base STREQUAL "kv_eval_bench"
     OR base STREQUAL "kv_srf_closest_bench")
    # the cases and references shared with the untimed closest-point checks
    target_include_directories(${base} PRIVATE ${CMAKE_SOURCE_DIR}/tests/kv)
  endif()
  if(base STREQUAL "kv_split_shell_bench")
    # the split tests' measures of the parts
    target_include_directories(${base} PRIVATE ${CMAKE_SOURCE_DIR}/tests/kv)
  endif()
  if(base STREQUAL "kv_prim_convert_bench")
    # the primitive tests' volume quadrature (compiled into the benchmark's
    # one source: the tests' unity batches own the file's build here)
    target_include_directories(${base} PRIVATE ${CMAKE_SOURCE_DIR}/tests/kv)
  endif()
  separate_arguments(bench_flags UNIX_COMMAND "${BRONT_TEST_CXX_FLAGS} ${BRONT_TEST_WARNING_FLAGS} ${BRONT_BENCH_SANITIZE_FLAGS}")
  target_compile_options(${base} PRIVATE ${bench_flags})
  set(peer_libs ${OCCT_LIBS})
  if(base STREQUAL "stl_write_bench" OR base STREQUAL "stl_export_bench")
    if(OCCT_TKSTL)
      list(APPEND peer_libs ${OCCT_TKSTL})
    else()
      set(peer_libs)
    endif()
  endif()
  if(base STREQUAL "iges_read_bench" OR base STREQUAL "iges_write_bench"
     OR base STREQUAL "iges_faces_bench" OR base STREQUAL "iges_import_bench")
    # the peer's IGES reader and writer live in the data-exchange package
    find_library(OCCT_TKIGES TKIGES)
    find_library(OCCT_TKXSBase TKXSBase)
    find_library(OCCT_TKShHealing TKShHealing)
    # the spheres and boxes written for the spline checks
    find_library(OCCT_TKPrim TKPrim)
    if(OCCT_TKIGES AND OCCT_TKXSBase AND OCCT_TKShHealing AND OCCT_TKPrim)
      list(APPEND peer_libs ${OCCT_TKIGES} ${OCCT_TKXSBase} ${OCCT_TKShHealing} ${OCCT_TKPrim})
    else()
      set(peer_libs)
    endif()
    if(base STREQUAL "iges_import_bench" AND peer_libs)
      # the cut and the loft that make the hard trims
      foreach(lib TKBO TKBool TKOffset)
        find_library(OCCT_${lib} ${lib})
        if(OCCT_${lib})
          list(APPEND peer_libs ${OCCT_${lib}})
        else()
          set(peer_libs)
        endif()
      endforeach()
    endif()
  endif()
  if(base STREQUAL "gk_sweep_bench")
    # the pipe shell lives in the offset package, its fill code in the boolean one
    find_library(OCCT_TKOffset TKOffset)
    find_library(OCCT_TKBool TKBool)
    if(OCCT_TKOffset AND OCCT_TKBool)
      list(APPEND peer_libs ${OCCT_TKOffset} ${OCCT_TKBool})
    else()
      set(peer_libs)
    endif()
  endif()
  if(base STREQUAL "kv_face_rebuild_bench")
    find_library(OCCT_TKBool TKBool)  # the face restrictor lives in the boolean package
    if(OCCT_TKBool)
      list(APPEND peer_libs ${OCCT_TKBool})
    else()
      set(peer_libs)
    endif()
  endif()
  if(base STREQUAL "kv_face_fill_bench" OR base STREQUAL "gk_mesh_bench"
     OR base STREQUAL "kv_mesh93_bench" OR base STREQUAL "kv_refine93_bench"
     OR base STREQUAL "mesh94_bench" OR base STREQUAL "stl_export_bench")
    find_library(OCCT_TKMesh TKMesh)  # the peer's incremental mesher
    if(OCCT_TKMesh)
      list(APPEND peer_libs ${OCCT_TKMesh})
    else()
      set(peer_libs)
    endif()
  endif()
  if(base STREQUAL "kv_prim_convert_bench" OR base STREQUAL "closepoint_bench"
     OR base STREQUAL "kv_x_te_fac_bench" OR base STREQUAL "kv_x_ob_ob_bench"
     OR base STREQUAL "stl_export_bench" OR base STREQUAL "kv_split_shell_bench"
     OR base STREQUAL "kv_bool_bench")
    find_library(OCCT_TKPrim TKPrim)  # the peer's primitive makers
    if(OCCT_TKPrim)
      list(APPEND peer_libs ${OCCT_TKPrim})
    else()
      set(peer_libs)
    endif()
  endif()
  if(base STREQUAL "kv_te_closest_bench" OR base STREQUAL "kv_x_te_fac_bench"
     OR base STREQUAL "kv_x_ob_ob_bench" OR base STREQUAL "kv_split_shell_bench"
     OR base STREQUAL "kv_bool_bench" OR base STREQUAL "kv_xff_bench"
     OR base STREQUAL "stl_export_bench")
    find_library(OCCT_TKBO TKBO)  # the peer's intersectors, its section, splitter and Booleans
    if(OCCT_TKBO)
      list(APPEND peer_libs ${OCCT_TKBO})
    else()
      set(peer_libs)
    endif()
  endif()
  if(base STREQUAL "fltc_bench")
    find_library(OCCT_TKFillet TKFillet)  # the peer's 2-D fillet
    if(OCCT_TKFillet)
      list(APPEND peer_libs ${OCCT_TKFillet})
    else()
      set(peer_libs)
    endif()
  endif()
  if(base STREQUAL "gi_rb_bench")
    # the peer's fillet of the box's top edges
    find_library(OCCT_TKFillet TKFillet)
    find_library(OCCT_TKPrim TKPrim)
    if(OCCT_TKFillet AND OCCT_TKPrim)
      list(APPEND peer_libs ${OCCT_TKFillet} ${OCCT_TKPrim})
    else()
      set(peer_libs)
    endif()
  endif()
  if(base STREQUAL "gi_ball_bench")
    # the peer's fillets, its primitives and the fuse of the slab and cylinder
    find_library(OCCT_TKFillet TKFillet)
    find_library(OCCT_TKPrim TKPrim)
    find_library(OCCT_TKBO TKBO)
    if(OCCT_TKFillet AND OCCT_TKPrim AND OCCT_TKBO)
      list(APPEND peer_libs ${OCCT_TKFillet} ${OCCT_TKPrim} ${OCCT_TKBO})
    else()
      set(peer_libs)
    endif()
  endif()
  if(base STREQUAL "text_bench")
    # the peer's font-to-shape builder lives in the visualization packages
    find_library(OCCT_TKV3d TKV3d)
    find_library(OCCT_TKService TKService)
    if(OCCT_TKV3d AND OCCT_TKService)
      list(APPEND peer_libs ${OCCT_TKV3d} ${OCCT_TKService})
    else()
      set(peer_libs)
    endif()
  endif()
  if(base STREQUAL "kv_face_split_bench" OR base STREQUAL "kv_tedl_split_bench")
    # the peer's face splitter and its boolean common of an edge and a face
    find_library(OCCT_TKFeat TKFeat)
    find_library(OCCT_TKBO TKBO)
    if(OCCT_TKFeat AND OCCT_TKBO)
      list(APPEND peer_libs ${OCCT_TKFeat} ${OCCT_TKBO})
    else()
      set(peer_libs)
    endif()
  endif()
  if(base STREQUAL "kv_srf_offset_bench" OR base STREQUAL "gi_patch_bench")
    find_library(OCCT_TKOffset TKOffset)  # the peer's offset shapes and its filling
    if(OCCT_TKOffset)
      list(APPEND peer_libs ${OCCT_TKOffset})
    else()
      set(peer_libs)
    endif()
  endif()
  if(base STREQUAL "kv_fillet_bench" OR base STREQUAL "kv_fillet_faces_bench")
    # the peer's fillets, its primitives and the fuses and prisms that make the solids
    find_library(OCCT_TKFillet TKFillet)
    find_library(OCCT_TKPrim TKPrim)
    find_library(OCCT_TKBO TKBO)
    find_library(OCCT_TKBool TKBool)
    if(OCCT_TKFillet AND OCCT_TKPrim AND OCCT_TKBO AND OCCT_TKBool)
      list(APPEND peer_libs ${OCCT_TKFillet} ${OCCT_TKPrim} ${OCCT_TKBO} ${OCCT_TKBool})
    else()
      set(peer_libs)
    endif()
  endif()
  if(base STREQUAL "gi_vrb_bench" OR base STREQUAL "gi_vrbfs_bench" OR base STREQUAL "gi_offset_shell_bench")
    target_link_libraries(${base} PRIVATE bront_app)  # the variable-radius blend core and sweep; qmoffset's join
  endif()
  if(base STREQUAL "gi_vrb_bench" OR base STREQUAL "gi_vrbfs_bench" OR base STREQUAL "gi_offset_shell_bench"
     OR base STREQUAL "kv_ob_plane_section_bench" OR base STREQUAL "kv_srf_zero_crvs_bench")
    # the peer's fillets, offset shapes, sections and contours, and the
    # primitives and cut that make its solids
    set(extra_libs)
    if(base STREQUAL "gi_vrb_bench" OR base STREQUAL "gi_vrbfs_bench")
      set(extra_names TKFillet TKPrim)
    elseif(base STREQUAL "gi_offset_shell_bench")
      set(extra_names TKOffset TKPrim)
    elseif(base STREQUAL "kv_ob_plane_section_bench")
      set(extra_names TKBO TKPrim)
    else()
      set(extra_names TKHLR)
    endif()
    foreach(lib ${extra_names})
      find_library(OCCT_${lib} ${lib})
      if(OCCT_${lib})
        list(APPEND extra_libs ${OCCT_${lib}})
      else()
        set(peer_libs)
      endif()
    endforeach()
    if(peer_libs)
      list(APPEND peer_libs ${extra_libs})
    endif()
  endif()
  if(OCCT_INCLUDE_DIR AND peer_libs)
    target_include_directories(${base} SYSTEM PRIVATE ${OCCT_INCLUDE_DIR})
    target_link_libraries(${base} PRIVATE ${peer_libs})
    target_compile_definitions(${base} PRIVATE BRONT_HAVE_PEER=1)
  endif()
endforeach()
# The peer-written IGES fixtures of tests/data/iges (peer_*.igs) are made
# once by this program, which links the peer alone.
if(OCCT_INCLUDE_DIR)
  set(fixture_libs ${OCCT_LIBS})
  foreach(lib TKIGES TKXSBase TKShHealing TKPrim TKBO TKBool TKOffset)
    find_library(OCCT_${lib} ${lib})
    if(NOT OCCT_${lib})
      set(fixture_libs)
      break()
    endif()
    list(APPEND fixture_libs ${OCCT_${lib}})
  endforeach()
  if(fixture_libs)
    add_executable(iges_peer_fixtures ${CMAKE_SOURCE_DIR}/bench/iges_peer_fixtures.cpp)
    target_include_directories(iges_peer_fixtures SYSTEM PRIVATE ${OCCT_INCLUDE_DIR})
    target_link_libraries(iges_peer_fixtures PRIVATE ${fixture_libs})
  endif()
endif()

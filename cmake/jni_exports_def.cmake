# Writes a module-definition file (OUTPUT) that exports every JNI function
# the SWIG wrapper (WRAPPER) defines under the glue class's prefix. The
# Windows DLL exports exactly these and the names marked KV_EXPORT, as the
# Linux library's version script allows: a function the binding renames out
# of the way keeps its definition but is not exported.
#
#   cmake -DWRAPPER=<swig_interfaceJAVA_wrap.cxx> -DOUTPUT=<file.def> -P jni_exports_def.cmake
set(prefix "Java_com_velquor_kelvora_KelvoraJNI_")
file(STRINGS ${WRAPPER} definitions REGEX "JNICALL ${prefix}[A-Za-z0-9_]+\\(")
set(names "")
foreach(definition IN LISTS definitions)
  string(REGEX MATCH "${prefix}[A-Za-z0-9_]+" name "${definition}")
  if(name)
    list(APPEND names ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "no JNI function found in ${WRAPPER}")
endif()
list(JOIN names "\n  " body)
file(WRITE ${OUTPUT}.new "EXPORTS\n  ${body}\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)

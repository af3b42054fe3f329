# CPack's per-generator settings (CPACK_PROJECT_CONFIG_FILE): the Debian packages install under
# /usr (the RUNPATHs are dropped there, the env file goes to /etc); the tarball's folder stands for
# any prefix, its programs finding their libraries relative to themselves.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_INSTALL_PREFIX /)
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
endif()

# Where a station's files go and the names they use, for the files that name them (the service's
# files, the man pages). Relative folders follow the install prefix; a packager points them where
# the platform's tools look. Every absolute path follows the install layout too.
include(GNUInstallDirs)
include(DomainKeyFile)

set(QUORVIK_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE PATH "Folder of systemd's system units")
set(QUORVIK_SYSUSERS_DIR "lib/sysusers.d" CACHE PATH "Folder of systemd-sysusers' files")
set(QUORVIK_TMPFILES_DIR "lib/tmpfiles.d" CACHE PATH "Folder of systemd-tmpfiles' files")
set(QUORVIK_JOURNAL_CATALOG_DIR "lib/systemd/catalog" CACHE PATH
    "Folder of the journal's message catalogs")
set(QUORVIK_DBUS_POLICY_DIR "${CMAKE_INSTALL_DATADIR}/dbus-1/system.d" CACHE PATH
    "Folder of the system bus's policy files (the bus reads /usr/share/dbus-1/system.d and /etc/dbus-1/system.d)")
set(QUORVIK_DBUS_SERVICE_DIR "${CMAKE_INSTALL_DATADIR}/dbus-1/system-services" CACHE PATH
    "Folder of the system bus's activation files")
set(QUORVIK_DBUS_INTERFACES_DIR "${CMAKE_INSTALL_DATADIR}/dbus-1/interfaces")
set(QUORVIK_POLKIT_RULES_DIR "${CMAKE_INSTALL_DATADIR}/polkit-1/rules.d" CACHE PATH
    "Folder of polkit's rules (polkitd reads /usr/share/polkit-1/rules.d and /etc/polkit-1/rules.d)")

set(VORLANE_SIM_USER vorlane-sim)
set(VORLANE_SIM_PROGRAM "${CMAKE_INSTALL_FULL_LIBEXECDIR}/vorlane-sim")
set(VORLANE_SIM_SAMPLE_FLEET "${CMAKE_INSTALL_FULL_DATADIR}/vorlane-sim/demo.json")
set(VORLANE_SIM_SCHEMA "${CMAKE_INSTALL_FULL_DATADIR}/vorlane-sim/vorlane-sim-fleet.schema.json")
set(VORLANE_SIM_STATE_DIR "${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/lib/vorlane-sim")

# The full path of a folder given relative to the prefix or absolute.
function(quorvik_full_path variable folder)
  if(IS_ABSOLUTE "${folder}")
    set(${variable} "${folder}" PARENT_SCOPE)
  else()
    set(${variable} "${CMAKE_INSTALL_PREFIX}/${folder}" PARENT_SCOPE)
  endif()
endfunction()
quorvik_full_path(DBUS_POLICY_DIR "${QUORVIK_DBUS_POLICY_DIR}")
quorvik_full_path(DBUS_INTERFACES_DIR "${QUORVIK_DBUS_INTERFACES_DIR}")
quorvik_full_path(POLKIT_RULES_DIR "${QUORVIK_POLKIT_RULES_DIR}")

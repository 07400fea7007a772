# Builds the Windows installer with wixl from packaging/windows/korvalith.wxs:
#
#     cmake -DWINDOW=korvalith.exe -DCLI=korvalith-cli.exe -DSTRIP=... -DREADME=README.txt.in
#           -DSAMPLE=... -DICON=... -DWXS=... -DCHECK=scripts/check-msi.sh -DVERSION=3.3
#           -DPRODUCT_NAME=... -DPUBLISHER=... -DMSI=out.msi -P pack_windows_msi.cmake
#
# The programs go in stripped, the README with Windows line ends. wixl has no
# element for environment variables, so the Environment table that puts the
# install folder on the system PATH (and takes it off at uninstall), with its
# two standard actions, is added to the package afterwards with msibuild; nor
# for access lists, so the MsiLockPermissionsEx row that gives
# %ProgramData%\korvalith its own is added the same way. The package is
# checked (scripts/check-msi.sh) before it replaces MSI.
cmake_minimum_required(VERSION 3.25)
foreach(input WINDOW CLI STRIP README SAMPLE ICON WXS CHECK VERSION PRODUCT_NAME PUBLISHER MSI)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "pack_windows_msi: -D${input}=... is missing")
  endif()
endforeach()
find_program(WIXL wixl REQUIRED)
find_program(MSIBUILD msibuild REQUIRED)

# Runs a command in the stage folder, where wixl finds the files by their
# names (it takes no absolute source paths).
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${failed}):\n${out}")
  endif()
endfunction()

set(stage ${MSI}.stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
run(${STRIP} -o ${stage}/korvalith.exe ${WINDOW})
run(${STRIP} -o ${stage}/korvalith-cli.exe ${CLI})
file(COPY ${SAMPLE} ${ICON} DESTINATION ${stage})
set(PROJECT_VERSION ${VERSION})
configure_file(${README} ${stage}/README.txt @ONLY NEWLINE_STYLE CRLF)

# One ProductCode per version, the same at every build of that version: a
# name-based UUID under the UpgradeCode.
file(READ ${WXS} wxs)
if(NOT wxs MATCHES "UpgradeCode=\"([0-9A-F-]+)\"")
  message(FATAL_ERROR "${WXS} names no UpgradeCode")
endif()
string(UUID product_code NAMESPACE ${CMAKE_MATCH_1} NAME "${PRODUCT_NAME} ${VERSION}" TYPE SHA1 UPPER)

set(built ${MSI}.part)
file(REMOVE ${built})
run(${WIXL} --arch x64 --output ${built}
    -D ProductCode=${product_code} -D Version=${VERSION} -D "ProductName=${PRODUCT_NAME}"
    -D "Publisher=${PUBLISHER}" ${WXS})
# Not through run(): the PATH value's ';' would split the argument there.
execute_process(COMMAND ${MSIBUILD} ${built}
    -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
    -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('SystemPath', '=-*PATH', '[~];[INSTALLDIR]', 'CommandLineTool')"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
    # The folder of the system-wide ports.conf: owned by Administrators, who
    # and SYSTEM may change anything in it, Users may read; protected (P), so
    # that %ProgramData%'s "every user may make files" is not inherited.
    -q "CREATE TABLE `MsiLockPermissionsEx` (`MsiLockPermissionsEx` CHAR(72) NOT NULL, `LockObject` CHAR(72) NOT NULL, `Table` CHAR(32) NOT NULL, `SDDL` LONGCHAR NOT NULL, `Condition` CHAR(255) PRIMARY KEY `MsiLockPermissionsEx`)"
    -q "INSERT INTO `MsiLockPermissionsEx` (`MsiLockPermissionsEx`, `LockObject`, `Table`, `SDDL`) VALUES ('SystemConfigFolderAcl', 'SYSTEMCONFIGDIR', 'CreateFolder', 'O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)')"
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "msibuild could not add the PATH entry and the folder's access list (${failed}):\n${out}")
endif()
run(bash ${CHECK} ${built})
file(RENAME ${built} ${MSI})
file(REMOVE_RECURSE ${stage})
file(SIZE ${MSI} size)
message(STATUS "Packed ${MSI} (${size} bytes, ProductCode {${product_code}})")

# The Debian package, made by scripts/package with CPack. Its files go where
# the build installs them: the program knows its install bin folder by the
# prefix it was configured with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "The Patapata Note developers <patapata-note@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "catalogue of short text memos written in your own editor")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Patapata Note (ぱたぱたノート) keeps a catalogue of short text memos.
Each memo is written in the user's own text editor; the program makes the
working memo from a template, stores the finished memo as the next numbered
file with a line in its memo log, lists the log with a preview of the
selected memo, opens a stored memo again for editing, and deletes memos
after asking. Its files are Shift_JIS (code page 932) with CR LF line ends,
as Japanese Windows programs write them.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# As Debian's own packages: xz, and no compiler's .comment in the program.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripComment.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The shared libraries the program links; then what they cannot show: a Mincho
# and a Gothic Japanese font (without them every text is boxes), the IPA fonts
# or any other the user has that provides the virtual package (the real package
# first, so that apt has one to choose), and Qt's Japanese translation for its
# standard texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-ipafont-mincho | fonts-japanese-mincho, fonts-ipafont-gothic | fonts-japanese-gothic, qt6-translations-l10n")
# Native Wayland windows (without it Qt uses XWayland), and xdg-open for the
# default editor "NOTEPAD.EXE", which opens memos in the desktop's text editor.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-utils")
include(CPack)

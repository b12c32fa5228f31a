# Run paths of everything built: no entry that resolves against the current folder. The same
# check runs on an installed tree in scripts/test-install.sh.
add_test(NAME RunPaths.BuildTreeHasOnlyOriginRelativeOrAbsoluteEntries
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-runpath.sh ${PROJECT_BINARY_DIR})

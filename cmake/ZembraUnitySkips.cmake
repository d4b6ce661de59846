# Sources that keep out of the unity batches (ZEMBRA_UNITY): each defines file-local names (anonymous-namespace
# helpers, constants, classes) that another source of its library defines as well, so the two cannot share a
# batch. One of each pair stays in; a new clash shows as a redefinition error in a Unity/unity_N_cxx.cxx file.
function(zembra_unity_skip target)
  get_target_property(dir ${target} SOURCE_DIR)
  list(TRANSFORM ARGN PREPEND "${dir}/")
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

zembra_unity_skip(zembra_engine MailDropParser.cpp TaskModel.cpp TaskParser.cpp TaskInsertion.cpp WikiLinks.cpp
  RecurrenceRule.cpp)
zembra_unity_skip(zembra_identity IdentityText.cpp IdentityRecords.cpp)
zembra_unity_skip(zembra_index VaultIndexer.cpp TaskIndex.cpp TaskCacheCodec.cpp)
zembra_unity_skip(zembra_state NoteEditorCapture.cpp NoteTransaction.cpp)
zembra_unity_skip(zembra_planning PlanReviewController.cpp)
zembra_unity_skip(zembra_planning_ui RecapView.cpp)
zembra_unity_skip(zembra_system IntentWriteCoordinator.cpp QueryIntents.cpp TaskEditIntents.cpp SmartListReader.cpp
  TaskEntityQuery.cpp ListEntity.cpp OpenTaskIntent.cpp)
zembra_unity_skip(zembra_cli IntentBus.cpp IntentBusService.cpp)
zembra_unity_skip(zembra_views TaskRowView.cpp TaskCardView.cpp)
zembra_unity_skip(zembra_style Icons.cpp)
zembra_unity_skip(zembra_app MainWindowView.cpp)
zembra_unity_skip(zembra_setup SettingsWidgets.cpp VaultSettingsTab.cpp)

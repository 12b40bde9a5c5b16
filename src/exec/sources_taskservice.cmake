# Task service, thread pools, notification queue and search filter.
set(KV_EXEC_TASK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MessageQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchFilter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TaskService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ThreadPool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WildcardPattern.cpp)

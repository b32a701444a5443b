if(ZEFFRAM_SANITIZE)
  add_compile_options(-fsanitize=${ZEFFRAM_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZEFFRAM_SANITIZE})
endif()

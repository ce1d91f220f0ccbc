# -DVELT_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer;
# -DVELT_TSAN=ON with ThreadSanitizer (the two cannot be combined).
if(VELT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VELT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

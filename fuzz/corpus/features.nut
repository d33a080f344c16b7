print("hi\n");

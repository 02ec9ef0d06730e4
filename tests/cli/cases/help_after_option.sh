$KSMEND -a --help in.txt

/* The floor for whole-process cost: a program that does nothing, built and linked as the
   release program is. */
int main(void)
{
    return 0;
}

package zelvane.zv.dllwrapper;

/** Two ints, in or out of a native method. */
public class ZvTwoIntHolder {
    public int mVal1;
    public int mVal2;
}

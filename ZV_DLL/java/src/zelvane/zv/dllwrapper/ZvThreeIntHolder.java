package zelvane.zv.dllwrapper;

/** Three ints, in or out of a native method. */
public class ZvThreeIntHolder {
    public int mVal1;
    public int mVal2;
    public int mVal3;
}

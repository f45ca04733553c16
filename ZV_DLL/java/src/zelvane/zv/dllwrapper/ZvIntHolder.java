package zelvane.zv.dllwrapper;

/** One int, in or out of a native method. */
public class ZvIntHolder {
    public int mVal;

    public ZvIntHolder() {}

    public ZvIntHolder(int val) {
        mVal = val;
    }
}

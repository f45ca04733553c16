package zelvane.zv.dllwrapper;

/** One boolean, in or out of a native method. */
public class ZvBoolHolder {
    public boolean mVal;

    public ZvBoolHolder() {}

    public ZvBoolHolder(boolean val) {
        mVal = val;
    }
}

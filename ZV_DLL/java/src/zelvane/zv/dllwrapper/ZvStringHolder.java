package zelvane.zv.dllwrapper;

/** One text, in or out of a native method; an input text travels as Latin-1. */
public class ZvStringHolder {
    public String mVal = "";

    public ZvStringHolder() {}

    public ZvStringHolder(String val) {
        mVal = val;
    }
}
